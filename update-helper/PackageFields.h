#pragma once
// The control fields of a package that decide whether it is this program's
// update: its name, version and architecture, as `dpkg-deb --field <deb>
// Package Version Architecture` prints them. Any thread.
#include <optional>
#include <string>
#include <string_view>

namespace PackageFields {

struct Fields {
    std::string package, version, architecture;
};

// The three fields, each once and not empty; none for anything else.
std::optional<Fields> parse(std::string_view text);

// None when `fields` are those of an update this build may install: its own
// package name and architecture, and a version newer than `installed`;
// otherwise what is wrong, naming the package's own values.
std::optional<std::string> refusal(const Fields& fields, const std::string& name, const std::string& architecture,
                                   const std::string& installed);

}  // namespace PackageFields
