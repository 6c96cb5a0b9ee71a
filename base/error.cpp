/*
 * Builds, raises and recognises errors made of a number, a source and a description. Both forms of
 * Raise give the platform source, while RaiseTrap gives its own number and source, the pair that
 * IsTrapError looks for. ErrorOf goes the other way and turns a caught exception into an Error
 * value.
 */
#include "error.h"

#include "text.h"

#include <new>
#include <utility>

namespace jotwick {

// m_what is made from the member, because the parameter has been moved from by then; this relies
// on m_description being declared before m_what.
Error::Error(std::int32_t number, std::u16string source, std::u16string description)
    : m_number(number), m_source(std::move(source)), m_description(std::move(description)),
      m_what(ToUtf8Lossy(m_description)) {}

namespace errors {

std::u16string_view Describe(std::int32_t number) noexcept {
    switch (number) {
    case kOverflow: return u"Overflow";
    case kOutOfMemory: return u"Out of memory";
    case kTypeMismatch: return u"Type mismatch";
    case kFileNotFound: return u"File not found";
    case kDiskFull: return u"Disk full";
    case kPermissionDenied: return u"Permission denied";
    case kPathFileAccess: return u"Path/File access error";
    case kObjectNotSet: return u"Object variable or With block variable not set";
    case kNoSuchMember: return u"Object doesn't support this property or method";
    case kArgumentNotOptional: return u"Argument not optional";
    case kWrongArgumentCount: return u"Wrong number of arguments or invalid property assignment";
    default: return u"";
    }
}

// A number that Describe does not know is raised with an empty description.
void Raise(std::int32_t number) { Raise(number, std::u16string(Describe(number))); }

void Raise(std::int32_t number, std::u16string description) {
    throw Error(number, std::u16string(kPlatformSource), std::move(description));
}

} // namespace errors

void RaiseTrap(std::u16string message) {
    if (message.empty()) message = errors::kTrapDefaultMessage;
    throw Error(errors::kTrapError, std::u16string(errors::kTrapSource), std::move(message));
}

bool IsTrapError(const Error& error) noexcept {
    return error.Number() == errors::kTrapError && error.Source() == errors::kTrapSource;
}

Error ErrorOf(const std::exception_ptr& caught) {
    const auto platform = [](std::int32_t number, std::u16string description) {
        return Error(number, std::u16string(errors::kPlatformSource), std::move(description));
    };
    // Rethrowing lets the handlers sort the exception by type. Error and std::bad_alloc must come
    // before std::exception, their base, which would catch them first. A null pointer and a what()
    // that is not UTF-8 both fall through to the last return.
    try {
        if (caught) std::rethrow_exception(caught);
    } catch (const Error& error) {
        return error;
    } catch (const std::bad_alloc&) {
        return platform(errors::kOutOfMemory,
                        std::u16string(errors::Describe(errors::kOutOfMemory)));
    } catch (const std::exception& other) {
        const std::string_view what = other.what();
        if (IsValidUtf8(what)) return platform(errors::kXmlFailure, FromUtf8(what));
    } catch (...) {
    }
    return platform(errors::kXmlFailure, std::u16string(errors::kUnknownError));
}

} // namespace jotwick
