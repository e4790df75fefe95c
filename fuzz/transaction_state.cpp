// The state an interrupted installation left in the add-in folder, as the next start reads it: any bytes,
// which another program may have written. A state is read only whole (its lines ended, the update's library
// named, every digest 64 lower-case hexadecimal digits), and a record reads back equal from its own text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "tavit/addin/updates/AddinUpdateInstaller.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Record = tavit::addin::updates::AddinUpdateInstaller::TransactionRecord;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<Record> record = Record::parse(text);
    if (!record)
        return 0;
    FUZZ_CHECK(text.ends_with('\n'), "a state cut short was read");
    FUZZ_CHECK(record->fresh.contains("libTavitAddin.dylib"),
               "a state without the update's library was read");
    for (const auto* digests : {&record->fresh, &record->replaced}) {
        for (const auto& [name, digest] : *digests) {
            FUZZ_CHECK(!name.empty() && name.find('\n') == std::string::npos, "an item without a name");
            FUZZ_CHECK(
                digest.size() == 64 && digest.find_first_not_of("0123456789abcdef") == std::string::npos,
                "a digest that is not 64 lower-case hexadecimal digits");
        }
    }
    FUZZ_CHECK(Record::parse(record->text()) == record, "a record does not read back from its own text");
    return 0;
}
