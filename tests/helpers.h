// Shared test helpers: printing UTF-16 texts and asserting raised errors.
#pragma once

#include "base/error.h"
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace jotwick::testing {

// A UTF-16 text as UTF-8, for failure messages.
inline std::string U8(std::u16string_view text) { return ToUtf8Lossy(text); }

// Runs `call` and answers the Error it raised; fails the test when it raised none.
template <class Call>
Error CaughtError(Call&& call) {
    try {
        call();
    } catch (const Error& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "raised a foreign exception: " << other.what();
        return Error(0, u"", u"");
    }
    ADD_FAILURE() << "raised no error";
    return Error(0, u"", u"");
}

} // namespace jotwick::testing

// Asserts that `statement` raises TrapError with exactly `message`.
#define EXPECT_TRAP(statement, message)                                                            \
    do {                                                                                           \
        const ::jotwick::Error trap_error_ = ::jotwick::testing::CaughtError([&] { statement; });  \
        EXPECT_EQ(trap_error_.Number(), ::jotwick::errors::kTrapError);                            \
        EXPECT_EQ(::jotwick::testing::U8(trap_error_.Source()), "TRAP");                           \
        EXPECT_EQ(::jotwick::testing::U8(trap_error_.Description()),                               \
                  ::jotwick::testing::U8(message));                                                \
    } while (false)

// Asserts that `statement` raises the platform error `number` with its standard description.
#define EXPECT_PLATFORM_ERROR(statement, number)                                                   \
    do {                                                                                           \
        const ::jotwick::Error platform_error_ =                                                   \
            ::jotwick::testing::CaughtError([&] { statement; });                                   \
        EXPECT_EQ(platform_error_.Number(), number);                                               \
        EXPECT_EQ(::jotwick::testing::U8(platform_error_.Description()),                           \
                  ::jotwick::testing::U8(::jotwick::errors::Describe(number)));                    \
    } while (false)
