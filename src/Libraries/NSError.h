#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>

// An operating-system status turned into an error value, thrown by the audio
// layer's property calls. Only the status domain is ever made here.
class NSError : public std::exception {
public:
    static constexpr const char* OSStatusErrorDomain = "NSOSStatusErrorDomain";

    // No error for status 0; any other status, positive or negative, is the code.
    static std::optional<NSError> osstatus(std::int32_t status);

    // Runs `call` once, now, and throws its status when that is an error.
    template <class Call> static void checkOSStatus(Call&& call) {
        if (auto error = osstatus(std::forward<Call>(call)())) throw *error;
    }

    const std::string& domain() const { return m_domain; }
    // The status sign-extended to the platform integer.
    std::int64_t code() const { return m_code; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    NSError(std::string domain, std::int64_t code);

    std::string m_domain;
    std::int64_t m_code;
    std::string m_what;
};
