#pragma once
// An error with a domain, a code and a user-facing description, thrown by
// platform-facing operations that the caller reports.
#include <QString>
#include <stdexcept>

class PlatformError : public std::runtime_error {
public:
    PlatformError(QString domain, int code, QString description)
        : std::runtime_error(description.toStdString()),
          domain_(std::move(domain)), code_(code), description_(std::move(description)) {}
    const QString& domain() const { return domain_; }
    int code() const { return code_; }
    const QString& localizedDescription() const { return description_; }

private:
    QString domain_;
    int code_;
    QString description_;
};
