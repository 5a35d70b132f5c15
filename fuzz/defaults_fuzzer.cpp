// The defaults file reader: any bytes give the members that can be read
// without a crash; a whole object reads as the plain parser reads it, and
// what was kept writes and reads back whole.
#include <cstdlib>

#include "FuzzSupport.h"
#include "platform/files/StoredJson.h"

QUORLINE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const StoredJson::Members members = StoredJson::objectMembers(text);
    if (members.whole && StoredJson::parse(text) != members.object) std::abort();
    const std::string written = members.object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const StoredJson::Members again = StoredJson::objectMembers(QByteArray::fromStdString(written));
    if (!again.whole || again.object.size() != members.object.size()) std::abort();
    return 0;
}
