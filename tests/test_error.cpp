// ErrorOf: one error for each kind of failure, wherever it is caught.
#include "base/error.h"

#include "helpers.h"

#include <gtest/gtest.h>

#include <exception>
#include <new>
#include <stdexcept>
#include <string>

using namespace jotwick;
using jotwick::testing::U8;

namespace {

// Checks that ErrorOf turns whatever was thrown into one Error with a number, a source and a
// description. Thrown raises a value and hands back the exception_ptr that ErrorOf takes. The
// first test runs a table of such pointers and compares all three parts of each result; the second
// compares the out-of-memory result with what errors::Raise throws, so that both routes stay
// equal.
template <class Exception>
std::exception_ptr Thrown(Exception exception) {
    try {
        // The throw uses the deduced type, so a derived class such as std::bad_array_new_length is
        // not sliced to its base on the way.
        throw exception;
    } catch (...) {
        return std::current_exception();
    }
}

} // namespace

TEST(ErrorOf, EachKindOfFailureBecomesOneError) {
    const std::u16string platform(errors::kPlatformSource);
    const struct {
        const char* kind;
        std::exception_ptr caught;
        std::int32_t number;
        std::u16string source;
        std::u16string description;
    } cases[] = {
        {"the library's own", Thrown(Error(errors::kTrapError, u"TRAP", u"Unknown tag: a")),
         errors::kTrapError, u"TRAP", u"Unknown tag: a"},
        {"a platform error", Thrown(Error(errors::kFileNotFound, platform, u"File not found")),
         errors::kFileNotFound, platform, u"File not found"},
        {"no memory", Thrown(std::bad_alloc()), errors::kOutOfMemory, platform, u"Out of memory"},
        {"no memory, as an array", Thrown(std::bad_array_new_length()), errors::kOutOfMemory,
         platform, u"Out of memory"},
        {"a standard exception", Thrown(std::runtime_error("disk on fire")), errors::kXmlFailure,
         platform, u"disk on fire"},
        {"one in UTF-8", Thrown(std::logic_error("caf\xC3\xA9")), errors::kXmlFailure, platform,
         u"caf\u00E9"},
        {"one not in UTF-8", Thrown(std::runtime_error("caf\xE9")), errors::kXmlFailure, platform,
         u"Unknown error"},
        {"one that says nothing", Thrown(std::runtime_error("")), errors::kXmlFailure, platform,
         u""},
        {"anything else", Thrown(42), errors::kXmlFailure, platform, u"Unknown error"},
        {"nothing", nullptr, errors::kXmlFailure, platform, u"Unknown error"},
    };
    // The bytes C3 A9 decode to U+00E9, but a lone E9 starts a sequence that never ends, so the
    // whole message gives way to "Unknown error". An empty message is valid and stays empty. A
    // null pointer holds no exception to rethrow and must still give an Error.
    for (const auto& c : cases) {
        const Error error = ErrorOf(c.caught);
        EXPECT_EQ(error.Number(), c.number) << c.kind;
        EXPECT_EQ(U8(error.Source()), U8(c.source)) << c.kind;
        EXPECT_EQ(U8(error.Description()), U8(c.description)) << c.kind;
    }
}

// Running out of memory reads the same however it was raised.
TEST(ErrorOf, NoMemoryIsTheErrorThatRaiseGives) {
    const Error raised = jotwick::testing::CaughtError([] { errors::Raise(errors::kOutOfMemory); });
    const Error translated = ErrorOf(Thrown(std::bad_alloc()));
    EXPECT_EQ(translated.Number(), raised.Number());
    EXPECT_EQ(U8(translated.Source()), U8(raised.Source()));
    EXPECT_EQ(U8(translated.Description()), U8(raised.Description()));
}
