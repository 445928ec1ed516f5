/*
 * Tests of the error frame: exceptions that carry a file name and line, template and chain
 * formatting of their messages, conversion of anything thrown into a MyExceptionPtr, system error
 * text, the check macros, the error box and Format. The tests build exceptions directly, or catch
 * them as the shared pointers the frame throws. The last test runs in a child process whose system
 * calls are filtered, so that creating the UI call module gets no wake-up descriptor.
 */
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "frame/format.h"
#include "frame/my_exception.h"
#include "frame/ui_call.h"
#include "support/test_support.h"

namespace {

// Builds one link of an exception chain. nested becomes the link below it, so nested calls give A
// over B over C.
MyExceptionPtr Make(int line, const std::string& file, const std::string& msg,
                    MyExceptionPtr nested = nullptr) {
    return std::make_shared<MyException>(FileLine{line, file}, msg, std::move(nested));
}

// MakeFileLine drops the directory whichever slash it uses, keeps a bare name as it is, and leaves
// the line number alone.
TEST(FileLineTest, KeepsOnlyTheFileName) {
    EXPECT_EQ(MakeFileLine(7, "/home/u/src/core/frame/x.cpp").file, "x.cpp");
    EXPECT_EQ(MakeFileLine(7, "C:\\src\\y.cpp").file, "y.cpp");
    EXPECT_EQ(MakeFileLine(7, "z.cpp").file, "z.cpp");
    EXPECT_EQ(MakeFileLine(7, "z.cpp").line, 7);
}

struct TemplateCase {
    const char* templ;
    const char* msg;
    const char* expected;
};

class FormatTemplateTest : public ::testing::TestWithParam<TemplateCase> {};

// The location placeholders are crossed: %eFile gives the line, %eLine the file name.
TEST_P(FormatTemplateTest, ReplacesPlaceholders) {
    const TemplateCase& c = GetParam();
    MyZelmarException e(FileLine{42, "codec.cpp"}, c.msg);
    EXPECT_EQ(FormatMyException(e, c.templ), c.expected);
}

// The cases fix the order of replacement. %eClass is replaced before %eMsg, so a %eClass brought
// in by the message stays literal. The location placeholders are replaced after %eMsg, so the
// message's own ones are filled in.
INSTANTIATE_TEST_SUITE_P(
    Templates, FormatTemplateTest,
    ::testing::Values(
        TemplateCase{"%eMsg %eLine %eFile", "нет ответа", "нет ответа codec.cpp 42"},
        TemplateCase{"%eFile:%eLine\n%eMsg", "нет ответа", "42:codec.cpp\nнет ответа"},
        TemplateCase{"%eClass: %eMsg", "x", "MyZelmarException: x"},
        TemplateCase{"без подстановок", "x", "без подстановок"},
        TemplateCase{"%eMsg%eMsg", "ab", "abab"},
        // Placeholders inside the message are replaced by the later steps.
        TemplateCase{"%eMsg", "строка %eFile", "строка 42"},
        TemplateCase{"%eMsg", "файл %eLine", "файл codec.cpp"},
        // Earlier steps are not applied again, and an inserted text is not searched again.
        TemplateCase{"%eMsg", "класс %eClass", "класс %eClass"},
        TemplateCase{"[%eMsg]", "%eMsg", "[%eMsg]"}));

// Each link uses the same template, and the separator goes only between links. One link gives no
// separator, and a null chain gives an empty text.
TEST(FormatChainTest, JoinsEveryLinkWithSeparatorsBetween) {
    MyExceptionPtr chain = Make(1, "a.cpp", "A", Make(2, "b.cpp", "B", Make(3, "c.cpp", "C")));
    EXPECT_EQ(FormatMyExceptionChain(chain, "\n\t", "%eMsg %eLine %eFile"),
              "A a.cpp 1\n\tB b.cpp 2\n\tC c.cpp 3");
    EXPECT_EQ(FormatMyExceptionChain(Make(1, "a.cpp", "A"), "|", "%eMsg"), "A");
    EXPECT_EQ(FormatMyExceptionChain(nullptr, "|", "%eMsg"), "");
}

namespace outer {
struct DeviceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
}  // namespace outer

// Runs thrower and turns whatever it throws into a MyExceptionPtr stamped with where. If nothing
// is thrown it records a failure and returns null.
template <class Thrower>
MyExceptionPtr Convert(Thrower thrower, FileLine where) {
    try {
        thrower();
    } catch (...) {
        return MyException::FromCurrent(std::move(where));
    }
    ADD_FAILURE() << "nothing was thrown";
    return nullptr;
}

// A thrown MyExceptionPtr comes back unchanged. It is the same object and keeps its own location
// io.cpp:10, not the site.cpp:99 given to FromCurrent.
TEST(FromCurrentTest, OwnExceptionIsTheVerySameObject) {
    MyExceptionPtr original;
    try {
        Raise<MyNoAnswerException>(FileLine{10, "io.cpp"}, "нет ответа");
    } catch (const MyExceptionPtr& e) {
        original = e;
    }
    ASSERT_TRUE(original);
    MyExceptionPtr got = Convert([&] { throw original; }, FileLine{99, "site.cpp"});
    EXPECT_EQ(got.get(), original.get());
    EXPECT_EQ(got->GetWhere().line, 10);
    EXPECT_EQ(got->GetWhere().file, "io.cpp");
    EXPECT_EQ(got->GetClassName(), "MyNoAnswerException");
}

struct ForeignCase {
    const char* name;
    std::function<void()> thrower;
    const char* className;
    const char* msg;
};

TEST(FromCurrentTest, ForeignExceptionsAreConverted) {
    // Foreign throws get the catch site's location and no nested link. A std exception's message
    // is its type name, a colon and the what() text, and the type name keeps even the anonymous
    // namespace. Strings keep their text. Anything else, a null MyExceptionPtr included, becomes
    // MyUnknownException.
    const ForeignCase cases[] = {
        {"std", [] { throw std::out_of_range("индекс"); }, "MyStdException",
         "std::out_of_range:индекс"},
        {"std derived", [] { throw outer::DeviceError("x"); }, "MyStdException",
         "(anonymous namespace)::outer::DeviceError:x"},
        {"std::string", [] { throw std::string("текст"); }, "MyException", "текст"},
        {"C string", [] { throw "си-текст"; }, "MyException", "си-текст"},
        {"int", [] { throw 5; }, "MyUnknownException", "Unknown exception"},
        {"null pointer", [] { throw MyExceptionPtr(); }, "MyUnknownException", "Unknown exception"},
    };
    for (const ForeignCase& c : cases) {
        SCOPED_TRACE(c.name);
        MyExceptionPtr e = Convert(c.thrower, FileLine{77, "site.cpp"});
        ASSERT_TRUE(e);
        EXPECT_EQ(e->GetClassName(), c.className);
        EXPECT_EQ(e->GetMsg(), c.msg);
        EXPECT_EQ(e->GetWhere().line, 77);
        EXPECT_EQ(e->GetWhere().file, "site.cpp");
        EXPECT_FALSE(e->GetNested());
    }
}

// The converted std exception is both a MyStdException and a MyExternalException, so a handler for
// either class catches it.
TEST(FromCurrentTest, ConvertedStdExceptionIsAnExternalException) {
    MyExceptionPtr e = Convert([] { throw std::logic_error("y"); }, MY_HERE);
    EXPECT_NE(dynamic_cast<MyStdException*>(e.get()), nullptr);
    EXPECT_NE(dynamic_cast<MyExternalException*>(e.get()), nullptr);
}

// Here the text for an errno value is strerror's text. Code zero gives an empty text, and an
// unknown code gives a fallback that names the number. The loop checks that every byte is
// printable, so no line break is left in.
TEST(WindowsErrorTextTest, SystemTextOnOneLine) {
    EXPECT_EQ(WindowsErrorText(0), "");
    const std::string text = WindowsErrorText(ENOENT);
    EXPECT_EQ(text, std::strerror(ENOENT));
    for (unsigned char ch : text) EXPECT_GE(ch, 0x20) << text;
    EXPECT_EQ(WindowsErrorText(123456), "Ошибка win 123456");
}

TEST(MyWindowsExceptionTest, MessageIsSystemTextBlankText) {
    // The message is the system text, a blank, then the caller's text.
    MyWindowsException e(FileLine{5, "port.cpp"}, EACCES, "COM3");
    EXPECT_EQ(e.GetMsg(), WindowsErrorText(EACCES) + " COM3");
    EXPECT_EQ(e.Code(), static_cast<uint32_t>(EACCES));
    EXPECT_EQ(e.GetClassName(), "MyWindowsException");

    // errno is set right before the constructor that takes no code, since that constructor reads
    // errno and any call in between could change it.
    errno = ENOTTY;
    MyWindowsException fromErrno(FileLine{6, "port.cpp"}, "COM4");
    EXPECT_EQ(fromErrno.Code(), static_cast<uint32_t>(ENOTTY));
    EXPECT_EQ(fromErrno.GetMsg(), WindowsErrorText(ENOTTY) + " COM4");
}

TEST(MyWindowsExceptionTest, ZeroCodeIsAFailedCheck) {
    // Code 0 makes the constructor throw a failed check, so no object is ever made.
    try {
        MyWindowsException e(MY_HERE, 0u, "x");
        FAIL() << "constructed with code 0";
    } catch (const MyExceptionPtr& e) {
        EXPECT_EQ(e->GetMsg(), "Попытка возбудить исключение Windows при нулевом коде ошибки!");
    }
}

TEST(CheckTest, FailedCheckCarriesTheCondition) {
    const int len = 40;
    try {
        // MY_CHECK puts the condition's source text into the message and this file's bare name
        // into the location. MY_CHECK_TEXT uses the given text instead.
        MY_CHECK(len > 1 && len < 33);
        FAIL();
    } catch (const MyExceptionPtr& e) {
        EXPECT_EQ(e->GetMsg(), "len > 1 && len < 33");
        EXPECT_EQ(e->GetWhere().file, "errors_test.cpp");
    }
    try {
        MY_CHECK_TEXT(len < 0, "!wasCalledOnce");
        FAIL();
    } catch (const MyExceptionPtr& e) {
        EXPECT_EQ(e->GetMsg(), "!wasCalledOnce");
    }
    EXPECT_NO_THROW(MY_CHECK(len == 40));
}

TEST(ShowLastWindowsErrorTest, BoxOnlyForANonZeroCode) {
    // BoxRecorder captures message boxes. Code 0 shows none. A non-zero code shows one error box:
    // the prefix, then the system text.
    test::BoxRecorder boxes;
    ShowLastWindowsError("префикс\n", 0);
    EXPECT_TRUE(boxes.Boxes().empty());
    ShowLastWindowsError("префикс\n", ENOENT);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "префикс\n" + WindowsErrorText(ENOENT));
    EXPECT_EQ(boxes.Boxes()[0].caption, "Последняя WIN-ошибка.");
    EXPECT_EQ(boxes.Boxes()[0].type, MB_ICONERROR);
}

TEST(FormatTest, LongTextsAreNotCut) {
    const std::string big(1000, 'x');
    // A 1000-character argument must come through whole, and a negative %d keeps its sign.
    EXPECT_EQ(Format("%s-%d", big.c_str(), 12), big + "-12");
    EXPECT_EQ(Format("Ошибка win %d", -1), "Ошибка win -1");
}

}  // namespace

// Without a descriptor for the dispatcher's wake-up no call from the worker could ever be
// served: the module refuses to come up instead of hanging at the first call. (Here, in a
// program without a module yet: the check runs when the module is made.) A system-call filter
// makes exactly eventfd fail; the sanitizers need their own descriptors meanwhile.
TEST(UiCallModuleDeathTest, NoDescriptorForTheWakeUpIsAnError) {
    // The threadsafe style starts the test program afresh for the child, so the child does not
    // inherit the parent's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto scenario = [] {
        // The filter loads the system call number. For eventfd2 it returns the EMFILE error, and
        // every other call is allowed, so the sanitizers' own descriptors still open.
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_eventfd2, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EMFILE & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog prog{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
        // No-new-privileges must be set before an unprivileged process may install a filter. If
        // either call fails, the child prints a marker and exits 0, so the test passes without
        // checking.
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0) {
            std::fprintf(stderr, "[no filter here]\n");
            std::_Exit(0);
        }
        // Create must raise rather than hang. Exit code 3 flags a module still existing after the
        // failure.
        const std::string msg = test::ErrorOf([] { ModuleImpl::Create(); });
        std::fprintf(stderr, "[%s]\n", msg.c_str());
        std::_Exit(ModuleImpl::Exists() ? 3 : 0);
    };
    // The child's stderr must match either the EMFILE system text followed by the module's
    // message, or the marker printed when no filter could be installed.
    EXPECT_EXIT(scenario(), ::testing::ExitedWithCode(0),
                "\\[(" + WindowsErrorText(EMFILE) +
                    " Не удалось создать канал вызовов UI-потока \\(eventfd\\)|no filter here)\\]");
}
