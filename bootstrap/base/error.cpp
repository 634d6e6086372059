#include "base/error.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>
#include <utility>
#include "base/quote.hpp"

namespace zorvik {
namespace {

// The errors that file, lock and process calls can give, described in the GNU C library's words,
// so that a failure reads the same on every system.
constexpr std::pair<int, const char*> descriptions[] = {
    {EPERM, "Operation not permitted"},
    {ENOENT, "No such file or directory"},
    {EINTR, "Interrupted system call"},
    {EIO, "Input/output error"},
    {ENXIO, "No such device or address"},
    {E2BIG, "Argument list too long"},
    {ENOEXEC, "Exec format error"},
    {EBADF, "Bad file descriptor"},
    {ECHILD, "No child processes"},
    {EAGAIN, "Resource temporarily unavailable"},
    {ENOMEM, "Cannot allocate memory"},
    {EACCES, "Permission denied"},
    {EBUSY, "Device or resource busy"},
    {EEXIST, "File exists"},
    {EXDEV, "Invalid cross-device link"},
    {ENODEV, "No such device"},
    {ENOTDIR, "Not a directory"},
    {EISDIR, "Is a directory"},
    {EINVAL, "Invalid argument"},
    {ENFILE, "Too many open files in system"},
    {EMFILE, "Too many open files"},
    {ETXTBSY, "Text file busy"},
    {EFBIG, "File too large"},
    {ENOSPC, "No space left on device"},
    {EROFS, "Read-only file system"},
    {EMLINK, "Too many links"},
    {ERANGE, "Numerical result out of range"},
    {ENAMETOOLONG, "File name too long"},
    {ENOLCK, "No locks available"},
    {ENOTEMPTY, "Directory not empty"},
    {ELOOP, "Too many levels of symbolic links"},
    {EOVERFLOW, "Value too large for defined data type"},
    {ENOTSUP, "Operation not supported"},
    {EDQUOT, "Disk quota exceeded"},
    {ESTALE, "Stale file handle"},
};

}  // namespace

std::string lowerFirst(std::string text) {
    // The word ends at the first space, slash or colon, so in "OpenSSL/3.0: error" only "OpenSSL"
    // is tested, and its later capitals keep the text as it is. Without such a character the whole
    // text is the word.
    const std::string_view word = std::string_view(text).substr(0, text.find_first_of(" /:"));
    // isupper is defined only for unsigned char values and EOF, so a negative char must be
    // converted first.
    const auto upper = [](char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; };
    if (!word.empty() && upper(word[0]) && std::none_of(word.begin() + 1, word.end(), upper))
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

std::string systemReason(int errnum) {
    for (const auto& [number, description] : descriptions)
        if (number == errnum) return lowerFirst(description);
    // Numbers outside the table get the library's wording, which may differ between systems.
    return lowerFirst(std::generic_category().message(errnum));
}

std::unexpected<Error> systemFail(std::string_view operation, std::string_view path, int errnum) {
    std::string text(operation);
    text += ' ';
    text += escapedControls(path);
    text += ": ";
    text += systemReason(errnum);
    return fail(std::move(text));
}

}  // namespace zorvik
