// The framework's general exception class, which carries only a message, and the run-time
// library's operating-system error, which also carries the system error code.
#pragma once

#include <exception>
#include <string>
#include <utility>

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const { return message_; }

private:
    std::string message_;
};

// An operating-system error: the message and the system error code it was raised for.
class EOSError : public Exception {
public:
    EOSError(std::string message, unsigned long errorCode) : Exception(std::move(message)), errorCode_(errorCode) {}
    unsigned long ErrorCode() const { return errorCode_; }

private:
    unsigned long errorCode_;
};
