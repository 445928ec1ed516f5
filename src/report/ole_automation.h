#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

// A late-bound automation layer: objects created by program identifier, whose properties are
// read and written and whose methods are called by name with positional arguments. Every
// failed call raises a MyException that names the member.
namespace my::Ole {

class Object;
using ObjectPtr = std::shared_ptr<Object>;

enum class Kind : uint8_t { Empty, Text, Int, Double, Bool, Object };

// Masks of the kinds a parameter accepts.
using KindMask = uint8_t;
constexpr KindMask Bit(Kind k) {
    return static_cast<KindMask>(1u << static_cast<unsigned>(k));
}
constexpr KindMask kText = Bit(Kind::Text);
constexpr KindMask kInt = Bit(Kind::Int);
constexpr KindMask kDouble = Bit(Kind::Double);
constexpr KindMask kBool = Bit(Kind::Bool);
constexpr KindMask kObject = Bit(Kind::Object);
constexpr KindMask kNumber = kInt | kDouble;
constexpr KindMask kAnyValue = Bit(Kind::Empty) | kText | kInt | kDouble | kBool;

// The words of a kind in error messages ("текст", "целое число", …).
std::string KindName(Kind k);

// One value passed to or returned from an automation call.
class Variant {
public:
    Variant() = default;
    Variant(std::string v) : v_(std::move(v)) {}
    Variant(const char* v) : v_(std::string(v)) {}
    Variant(int32_t v) : v_(v) {}
    Variant(double v) : v_(v) {}
    Variant(bool v) : v_(v) {}
    Variant(ObjectPtr v) : v_(std::move(v)) {}

    Kind GetKind() const { return static_cast<Kind>(v_.index()); }
    bool IsEmpty() const { return GetKind() == Kind::Empty; }

    // Each raises when the value is of another kind (AsDouble also takes an integer).
    const std::string& AsText() const;
    int32_t AsInt() const;
    double AsDouble() const;
    bool AsBool() const;
    const ObjectPtr& AsObject() const;

private:
    std::variant<std::monostate, std::string, int32_t, double, bool, ObjectPtr> v_;
};

using Args = std::span<const Variant>;

enum class Invoke : uint8_t { Get, Set, Call };

// An automation object. Backends implement Dispatch(); callers use Get, Set and Call.
class Object {
public:
    virtual ~Object();
    // The class name that error messages show ("Application", "Range", …).
    virtual std::string TypeName() const = 0;
    // Set passes the new value as the one argument.
    virtual Variant Dispatch(Invoke how, std::string_view member, Args args) = 0;

    template <class... A>
    Variant Get(std::string_view member, A&&... args) {
        const std::array<Variant, sizeof...(A)> a{Variant(std::forward<A>(args))...};
        return Dispatch(Invoke::Get, member, a);
    }
    // Get of a property that holds an object; raises when the result is none.
    template <class... A>
    ObjectPtr GetObject(std::string_view member, A&&... args) {
        return ResultObject(member, Get(member, std::forward<A>(args)...));
    }
    void Set(std::string_view member, Variant value) {
        const std::array<Variant, 1> a{std::move(value)};
        Dispatch(Invoke::Set, member, a);
    }
    template <class... A>
    Variant Call(std::string_view member, A&&... args) {
        const std::array<Variant, sizeof...(A)> a{Variant(std::forward<A>(args))...};
        return Dispatch(Invoke::Call, member, a);
    }

private:
    ObjectPtr ResultObject(std::string_view member, const Variant& v) const;
};

// Helper for backends: one call being dispatched, with the checks every member makes.
//   Member m(*this, how, member, args);
//   if (m.Is("Name")) { if (m.Getter()) return name_; m.Setter(kText); Rename(m.Arg(0)); }
//   m.RaiseUnknown();
class Member {
public:
    Member(const Object& target, Invoke how, std::string_view name, Args args)
        : target_(target), how_(how), name_(name), args_(args) {}

    // Case-insensitive, as automation names are matched.
    bool Is(std::string_view name) const;

    // A readable property with these parameters: true when this is a read (arguments
    // checked); false when it is a write (nothing checked yet); raises for a method call.
    bool Getter(std::initializer_list<KindMask> params = {}) const;
    // A read-only property: raises unless this is a read with these parameters.
    void ReadOnly(std::initializer_list<KindMask> params = {}) const;
    // The write of a property: raises unless this is a write of a value of these kinds.
    void Setter(KindMask value) const;
    // A method: raises unless this is a call with these parameters.
    void Method(std::initializer_list<KindMask> params = {}) const;

    const Variant& Arg(size_t i) const { return args_[i]; }
    Invoke How() const { return how_; }

    [[noreturn]] void RaiseUnknown() const;
    [[noreturn]] void RaiseBadValue(size_t argIndex, const std::string& why) const;
    // A failure of the member itself (the call was well formed).
    [[noreturn]] void RaiseFailed(const std::string& why) const;

private:
    void CheckArgs(std::initializer_list<KindMask> params) const;
    [[noreturn]] void RaiseWrongUse() const;

    const Object& target_;
    Invoke how_;
    std::string_view name_;
    Args args_;
};

// Creates an automation object by program identifier ("Excel.Application").
ObjectPtr CreateOleObject(const std::string& progId);

// The registry of program identifiers. Register returns the factory it replaced (empty when
// none); registering an empty factory removes the identifier. Tests put recording servers in
// place of the real ones this way.
using ServerFactory = std::function<ObjectPtr()>;
ServerFactory RegisterOleServer(const std::string& progId, ServerFactory factory);

}  // namespace my::Ole
