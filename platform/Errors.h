// The exception tree of zpack and the text of the last system error.
//
// Every class reports its own literal name through ClassName(): messages of the
// archive build quote the class of a caught exception, and typeid names are mangled.
#pragma once

#include <stdexcept>
#include <string>

namespace zpack {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    virtual const char* ClassName() const noexcept { return "Exception"; }
    std::string Message() const { return what(); }
};

// Declares an exception class that adds nothing but its name.
#define ZPACK_DECLARE_EXCEPTION(Name, Base)                                  \
    class Name : public Base {                                               \
    public:                                                                  \
        using Base::Base;                                                    \
        const char* ClassName() const noexcept override { return #Name; }    \
    }

// A silent abort: ends an operation without a message for the operator (a cancel).
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
    const char* ClassName() const noexcept override { return "EAbort"; }
};

ZPACK_DECLARE_EXCEPTION(EStreamError, Exception);
ZPACK_DECLARE_EXCEPTION(EReadError, EStreamError);    // "Stream read error"
ZPACK_DECLARE_EXCEPTION(EWriteError, EStreamError);   // "Stream write error"
ZPACK_DECLARE_EXCEPTION(EFOpenError, EStreamError);   // opening an existing file failed
ZPACK_DECLARE_EXCEPTION(EFCreateError, EStreamError); // creating a file failed
ZPACK_DECLARE_EXCEPTION(EOSError, Exception);         // any other failed system call
// A file changed while it was read: "File changed as it was read: \"<path>\"".
ZPACK_DECLARE_EXCEPTION(EFileChanged, EReadError);

inline constexpr const char* kStreamReadError = "Stream read error";
inline constexpr const char* kStreamWriteError = "Stream write error";

// The system's text for an errno value, from strerror_r; "System error #N" when the
// system has none.
std::string SystemErrorText(int code);

// The same for the calling thread's current errno. Call it right after the failing call.
std::string SystemErrorText();

// "Cannot open file \"<path>\". <system text>" and its "create" twin, as raised by file streams.
EFOpenError FileOpenError(const std::string& path, int code);
EFCreateError FileCreateError(const std::string& path, int code);

} // namespace zpack
