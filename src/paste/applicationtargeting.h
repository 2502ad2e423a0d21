#pragma once

// One application that can receive a paste, captured when the overlay opens.
class ApplicationTargeting
{
public:
    virtual ~ApplicationTargeting() = default;

    // True once the application has gone away.
    [[nodiscard]] virtual bool isTerminated() const = 0;
    // Brings the application to the front; true when it is ready to receive keys.
    [[nodiscard]] virtual bool activate() = 0;
};
