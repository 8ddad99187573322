// Placeholder until this subsystem lands.
#include "boundary/TSpanning.h"

namespace qzs {

}  // namespace qzs
#include "zip/EntryTable.h"
namespace qzs {
EntryTable::EntryTable(std::size_t rows) : rows_(rows) {}
void EntryTable::FillName(std::size_t, const std::uint8_t*, std::uint16_t) {}
std::int64_t EntryTable::Find(const std::uint8_t*, std::uint16_t) const { return -1; }
std::string DisplayName(const std::string& name) { return name; }

}  // namespace qzs
