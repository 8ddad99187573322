#include "zip/EntryTable.h"

#include <algorithm>
#include <cstring>

#include "boundary/TSpanning.h"

namespace qzs {

namespace {

// Letters a-z and A-Z are equal to their other case; every other byte,
// including those of the upper half of the code page, stands for itself.
char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Two names compare equal exactly when their lengths are equal and their
// texts up to the first NUL are equal after folding: where both end at a NUL
// the comparison stops as equal, where only one does it stops as unequal. So
// the length together with the folded text up to the first NUL is a key that
// equal names, and only they, share.
std::string LookupKey(const char* name, std::size_t length) {
    const char* end = static_cast<const char*>(std::memchr(name, '\0', length));
    const std::size_t textLength = end == nullptr ? length : static_cast<std::size_t>(end - name);
    std::string key;
    key.reserve(2 + textLength);
    key.push_back(static_cast<char>(length & 0xFF));
    key.push_back(static_cast<char>(length >> 8));
    for (std::size_t i = 0; i < textLength; ++i) key.push_back(FoldAscii(name[i]));
    return key;
}

std::string KeyOf(const EntryInfo& row) { return LookupKey(row.Name.data(), row.NameLength); }

}  // namespace

EntryTable::EntryTable(std::size_t rows) : rows_(rows) { index_.reserve(rows); }

void EntryTable::FillName(std::size_t index, const std::uint8_t* name, std::uint16_t length) {
    EntryInfo& row = rows_.at(index);
    const char* bytes = reinterpret_cast<const char*>(name);

    // A row filled a second time gives up its old key; the key then belongs
    // to the next lowest row that still carries it, if any.
    if (row.Filled) {
        const std::string oldKey = KeyOf(row);
        auto found = index_.find(oldKey);
        if (found != index_.end() && found->second == index) {
            index_.erase(found);
            for (std::size_t i = 0; i < rows_.size(); ++i) {
                if (i != index && rows_[i].Filled && KeyOf(rows_[i]) == oldKey) {
                    index_.emplace(oldKey, i);
                    break;
                }
            }
        }
    }

    // The bytes up to the first NUL, the rest of the NameLength bytes NUL.
    std::string text(length, '\0');
    if (length != 0) {
        const char* end = static_cast<const char*>(std::memchr(bytes, '\0', length));
        const std::size_t copied = end == nullptr ? length : static_cast<std::size_t>(end - bytes);
        std::memcpy(text.data(), bytes, copied);
    }
    row.Name = std::move(text);
    row.NameLength = length;
    row.Filled = true;

    // Rows may be filled in any order: the key answers with its lowest row.
    auto [slot, inserted] = index_.emplace(KeyOf(row), index);
    if (!inserted && index < slot->second) slot->second = index;
}

bool EntryTable::HoldsExactly(std::size_t index, const std::uint8_t* name,
                              std::uint16_t length) const {
    if (index >= rows_.size() || (length != 0 && name == nullptr)) return false;
    const EntryInfo& row = rows_[index];
    if (!row.Filled || row.NameLength != length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        const auto stored = static_cast<std::uint8_t>(row.Name[i]);
        if (stored != name[i]) return false;
        if (stored == 0) return true;  // both end here; the rest is padding
    }
    return true;
}

std::int64_t EntryTable::Find(const std::uint8_t* name, std::uint16_t length) const {
    if (length != 0 && name == nullptr) return -1;
    static const char kNoBytes = '\0';
    const char* bytes = length == 0 ? &kNoBytes : reinterpret_cast<const char*>(name);
    auto found = index_.find(LookupKey(bytes, length));
    if (found == index_.end()) return -1;
    return static_cast<std::int64_t>(found->second);
}

std::string DisplayName(const std::string& name) {
    std::string shown(name.c_str());  // up to the first NUL
    std::replace(shown.begin(), shown.end(), '/', '\\');
    return shown;
}

std::size_t TSpanning::FindEntry(const EntryTable& table, const std::uint8_t* name,
                                 std::uint16_t length) {
    const std::int64_t row = table.Find(name, length);
    if (row < 0) Raise(msg::kLocalHeaderNotFound);
    return static_cast<std::size_t>(row);
}

}  // namespace qzs
