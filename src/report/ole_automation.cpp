/*
 * Checks and creates late-bound automation calls. Typed reads from a Variant raise a MyException
 * that names the expected and the actual kind. Member tests how a call was made (read, write or
 * call) and the kinds of its arguments against masks before a backend acts, and its Raise helpers
 * build messages naming the member and the object's TypeName. Objects are made through a
 * mutex-guarded registry that maps program identifiers to factories and starts out holding the
 * in-process "Excel.Application" backend.
 */
#include "report/ole_automation.h"

#include <map>
#include <mutex>

#include "frame/format.h"
#include "frame/my_exception.h"
#include "report/excel_application.h"

namespace my::Ole {

namespace {

// ASCII-only folding: bytes outside A–Z, including each byte of a multi-byte UTF-8 sequence, are
// compared as they are, so Is() matches non-Latin names only with their exact case.
char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Joins the names of the accepted kinds in the order of the Kind enum with the word for "or". For
// example, kNumber has bits 2 and 3 set, so it gives the name of Int, then the name of Double.
// Bits above Kind::Object are never looked at.
std::string ArgKinds(KindMask mask) {
    std::string out;
    for (unsigned k = 0; k <= static_cast<unsigned>(Kind::Object); ++k) {
        if (!(mask & (1u << k))) continue;
        if (!out.empty()) out += " или ";
        out += KindName(static_cast<Kind>(k));
    }
    return out;
}

[[noreturn]] void RaiseKind(Kind expected, Kind got) {
    Raise<MyException>(MY_HERE, Format("Значение автоматизации: ожидается %s, получено %s.",
                                       KindName(expected).c_str(), KindName(got).c_str()));
}

struct Registry {
    std::mutex mutex;
    std::map<std::string, ServerFactory> servers;
};

// A function-local static is built on first use, and the language makes that initialisation
// thread-safe. Tests replace or remove its entry through RegisterOleServer.
Registry& TheRegistry() {
    static Registry r{{}, {{"Excel.Application", [] { return CreateExcelApplication(); }}}};
    return r;
}

}  // namespace

std::string KindName(Kind k) {
    switch (k) {
        case Kind::Empty:
            return "пустое значение";
        case Kind::Text:
            return "текст";
        case Kind::Int:
            return "целое число";
        case Kind::Double:
            return "число";
        case Kind::Bool:
            return "логическое значение";
        case Kind::Object:
            return "объект";
    }
    // Reached only for a value outside the enum, which no case of the switch matches.
    return "?";
}

const std::string& Variant::AsText() const {
    if (GetKind() != Kind::Text) RaiseKind(Kind::Text, GetKind());
    return std::get<std::string>(v_);
}

int32_t Variant::AsInt() const {
    if (GetKind() != Kind::Int) RaiseKind(Kind::Int, GetKind());
    return std::get<int32_t>(v_);
}

double Variant::AsDouble() const {
    // An Int widens to double, so a numeric parameter can take either kind; AsInt makes no such
    // conversion from Double.
    if (GetKind() == Kind::Int) return std::get<int32_t>(v_);
    if (GetKind() != Kind::Double) RaiseKind(Kind::Double, GetKind());
    return std::get<double>(v_);
}

bool Variant::AsBool() const {
    if (GetKind() != Kind::Bool) RaiseKind(Kind::Bool, GetKind());
    return std::get<bool>(v_);
}

const ObjectPtr& Variant::AsObject() const {
    if (GetKind() != Kind::Object) RaiseKind(Kind::Object, GetKind());
    return std::get<ObjectPtr>(v_);
}

Object::~Object() = default;

ObjectPtr Object::ResultObject(std::string_view member, const Variant& v) const {
    // A null pointer inside an Object variant raises just as a non-object result does, so callers
    // of GetObject can dereference the result without checking it.
    if (v.GetKind() != Kind::Object || !v.AsObject())
        Raise<MyException>(
            MY_HERE, Format("Член \"%.*s\" объекта \"%s\" не вернул объект.",
                            static_cast<int>(member.size()), member.data(), TypeName().c_str()));
    return v.AsObject();
}

bool Member::Is(std::string_view name) const {
    // The lengths are compared first, so the loop never reads past the end of either name.
    if (name.size() != name_.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (LowerAscii(name[i]) != LowerAscii(name_[i])) return false;
    return true;
}

bool Member::Getter(std::initializer_list<KindMask> params) const {
    // A write returns false before the kind check, so only a Call reaches RaiseWrongUse here; the
    // caller's Setter then checks the written value.
    if (how_ == Invoke::Set) return false;
    if (how_ != Invoke::Get) RaiseWrongUse();
    CheckArgs(params);
    return true;
}

void Member::ReadOnly(std::initializer_list<KindMask> params) const {
    if (how_ != Invoke::Get) RaiseWrongUse();
    CheckArgs(params);
}

void Member::Setter(KindMask value) const {
    if (how_ != Invoke::Set) RaiseWrongUse();
    CheckArgs({value});
}

void Member::Method(std::initializer_list<KindMask> params) const {
    if (how_ != Invoke::Call) RaiseWrongUse();
    CheckArgs(params);
}

void Member::CheckArgs(std::initializer_list<KindMask> params) const {
    // The count is checked before the kinds, so args_[i] is never read past its end. A mask with
    // several bits accepts any of them (kNumber takes an Int or a Double), and the message numbers
    // arguments from 1.
    if (args_.size() != params.size())
        Raise<MyException>(
            MY_HERE,
            Format("Член \"%.*s\" объекта \"%s\": ожидается аргументов: %d, передано: %d.",
                   static_cast<int>(name_.size()), name_.data(), target_.TypeName().c_str(),
                   static_cast<int>(params.size()), static_cast<int>(args_.size())));
    size_t i = 0;
    for (KindMask mask : params) {
        const Kind got = args_[i].GetKind();
        if (!(mask & Bit(got)))
            Raise<MyException>(
                MY_HERE,
                Format("Член \"%.*s\" объекта \"%s\": аргумент %d должен быть: %s; передано: %s.",
                       static_cast<int>(name_.size()), name_.data(), target_.TypeName().c_str(),
                       static_cast<int>(i + 1), ArgKinds(mask).c_str(), KindName(got).c_str()));
        ++i;
    }
}

void Member::RaiseWrongUse() const {
    // The message follows how the member was used: a Get on a member that cannot be read says it
    // is not a readable property, a Set says it is not a writable one, and a Call says it is not a
    // method.
    const char* what = how_ == Invoke::Get ? "не является читаемым свойством"
                       : how_ == Invoke::Set ? "не является изменяемым свойством"
                                             : "не является методом";
    Raise<MyException>(MY_HERE,
                       Format("Член \"%.*s\" объекта \"%s\" %s.", static_cast<int>(name_.size()),
                              name_.data(), target_.TypeName().c_str(), what));
}

void Member::RaiseUnknown() const {
    Raise<MyException>(MY_HERE,
                       Format("Объект \"%s\" не имеет члена \"%.*s\".", target_.TypeName().c_str(),
                              static_cast<int>(name_.size()), name_.data()));
}

void Member::RaiseBadValue(size_t argIndex, const std::string& why) const {
    Raise<MyException>(
        MY_HERE, Format("Член \"%.*s\" объекта \"%s\": недопустимое значение аргумента %d: %s.",
                        static_cast<int>(name_.size()), name_.data(), target_.TypeName().c_str(),
                        static_cast<int>(argIndex + 1), why.c_str()));
}

void Member::RaiseFailed(const std::string& why) const {
    Raise<MyException>(MY_HERE,
                       Format("Член \"%.*s\" объекта \"%s\": %s", static_cast<int>(name_.size()),
                              name_.data(), target_.TypeName().c_str(), why.c_str()));
}

ObjectPtr CreateOleObject(const std::string& progId) {
    ServerFactory factory;
    {
        Registry& r = TheRegistry();
        std::lock_guard lock(r.mutex);
        auto it = r.servers.find(progId);
        if (it != r.servers.end()) factory = it->second;
    }
    if (!factory)
        Raise<MyException>(MY_HERE, Format("Не удалось создать объект автоматизации \"%s\": "
                                           "программа не зарегистрирована.",
                                           progId.c_str()));
    ObjectPtr obj = factory();
    // A registered factory that returns null raises with its own message, apart from the one for
    // an unknown identifier.
    if (!obj)
        Raise<MyException>(
            MY_HERE, Format("Не удалось создать объект автоматизации \"%s\".", progId.c_str()));
    return obj;
}

ServerFactory RegisterOleServer(const std::string& progId, ServerFactory factory) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    ServerFactory prev;
    auto it = r.servers.find(progId);
    // The old entry is moved out and erased before anything is added. An empty factory therefore
    // just removes the identifier, and the caller gets back the previous factory to put back
    // later.
    if (it != r.servers.end()) {
        prev = std::move(it->second);
        r.servers.erase(it);
    }
    if (factory) r.servers.emplace(progId, std::move(factory));
    return prev;
}

}  // namespace my::Ole
