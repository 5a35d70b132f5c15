#pragma once
// An open consent prompt, as the server holds it for a connection.
class ConsentHandle {
public:
    virtual ~ConsentHandle() = default;
    // Takes the prompt away without an answer; nothing once it is answered.
    virtual void withdraw() = 0;
};
