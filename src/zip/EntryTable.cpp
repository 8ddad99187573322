#include "zip/EntryTable.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "boundary/TSpanning.h"

namespace qzs {

namespace {

// Letters a-z and A-Z are equal to their other case; every other byte,
// including those of the upper half of the code page, stands for itself.
char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// Two names compare equal exactly when their lengths are equal and their
// texts up to the first NUL are equal after folding: where both end at a NUL
// the comparison stops as equal, where only one does it stops as unequal. So
// the length together with the folded text up to the first NUL is a key that
// equal names, and only they, share.
EntryTable::Key EntryTable::KeyOf(const std::uint8_t* name, std::uint16_t length) {
    static const char kNoBytes = '\0';
    const char* bytes = length == 0 ? &kNoBytes : reinterpret_cast<const char*>(name);
    const char* end = static_cast<const char*>(std::memchr(bytes, '\0', length));
    const std::size_t textLength = end == nullptr ? length : static_cast<std::size_t>(end - bytes);
    return Key{length, std::string_view(bytes, textLength)};
}

std::size_t EntryTable::KeyHash::operator()(const Key& key) const {
    // FNV-1a over the length and the folded text.
    std::uint64_t hash = 14695981039346656037ull;
    const auto mix = [&hash](unsigned char byte) { hash = (hash ^ byte) * 1099511628211ull; };
    mix(static_cast<unsigned char>(key.length & 0xFF));
    mix(static_cast<unsigned char>(key.length >> 8));
    for (const char c : key.text) mix(static_cast<unsigned char>(FoldAscii(c)));
    return static_cast<std::size_t>(hash);
}

bool EntryTable::KeyEqual::Same(const Key& a, const Key& b) {
    if (a.length != b.length || a.text.size() != b.text.size()) return false;
    for (std::size_t i = 0; i < a.text.size(); ++i) {
        if (FoldAscii(a.text[i]) != FoldAscii(b.text[i])) return false;
    }
    return true;
}

EntryTable::EntryTable(std::size_t rows, PageArena* arena)
    : arena_(arena), index_(0, KeyHash{this}, KeyEqual{this}) {
    static_assert(std::is_trivially_destructible_v<EntryInfo>, "rows are never destroyed one by one");
    if (rows > std::numeric_limits<std::size_t>::max() / sizeof(EntryInfo)) throw std::bad_alloc();
    rowStorage_.UseArena(arena);
    rowStorage_.Allocate(rows * sizeof(EntryInfo));
    rows_ = reinterpret_cast<EntryInfo*>(rowStorage_.data());
    for (std::size_t i = 0; i < rows; ++i) new (rows_ + i) EntryInfo();
    rowCount_ = rows;
}

std::size_t EntryTable::Checked(std::size_t index) const {
    if (index >= rowCount_) throw std::out_of_range("no such entry table row");
    return index;
}

char* EntryTable::StoreRoom(std::size_t count) {
    if (count > storeLeft_) {
        // The rest of a block is given up: names are short next to a block,
        // and one longer than a block gets a block of its own.
        const std::size_t size = std::max(count, kStoreBlockSize);
        PageStorage block;
        block.UseArena(arena_);
        block.Allocate(size);
        store_.push_back(std::move(block));
        storeFree_ = reinterpret_cast<char*>(store_.back().data());
        storeLeft_ = size;
    }
    char* room = storeFree_;
    storeFree_ += count;
    storeLeft_ -= count;
    return room;
}

void EntryTable::BuildIndex() const {
    index_.reserve(rowCount_);
    // From the first row on, so that each key keeps its lowest row.
    for (std::size_t i = 0; i < rowCount_; ++i) {
        if (rows_[i].Filled) index_.insert(i);
    }
    indexed_ = true;
}

void EntryTable::FillName(std::size_t index, const std::uint8_t* name, std::uint16_t length) {
    EntryInfo& row = Row(index);
    const char* bytes = reinterpret_cast<const char*>(name);

    // A row filled a second time gives up its key; the key then belongs to
    // the next lowest row that still carries it, if any.
    const auto holder = row.Filled && indexed_ ? index_.find(index) : index_.end();
    if (holder != index_.end() && *holder == index) {
        index_.erase(holder);
        const Key oldKey = KeyOf(index);
        for (std::size_t i = 0; i < rowCount_; ++i) {
            if (i != index && rows_[i].Filled && KeyEqual::Same(KeyOf(i), oldKey)) {
                index_.insert(i);
                break;
            }
        }
    }

    // The bytes up to the first NUL, the rest of the NameLength bytes NUL.
    // A name no longer than the one it replaces takes that one's place.
    std::size_t copied = 0;
    if (length != 0) {
        const char* end = static_cast<const char*>(std::memchr(bytes, '\0', length));
        copied = end == nullptr ? length : static_cast<std::size_t>(end - bytes);
        char* into = row.Filled && length <= row.NameLength ? row.name_ : StoreRoom(length);
        std::memcpy(into, bytes, copied);
        // Names rarely hold a NUL: most have nothing to pad.
        if (copied != length) std::memset(into + copied, 0, length - copied);
        row.name_ = into;
    }
    row.textLength_ = static_cast<std::uint16_t>(copied);
    row.NameLength = length;
    row.Filled = true;

    // Rows may be filled in any order: the key answers with its lowest row.
    if (!indexed_) return;
    const auto [holding, inserted] = index_.insert(index);
    if (!inserted && index < *holding) {
        index_.erase(holding);
        index_.insert(index);
    }
}

std::int64_t EntryTable::Find(const std::uint8_t* name, std::uint16_t length) const {
    if (length != 0 && name == nullptr) return -1;
    if (!indexed_) BuildIndex();
    const auto found = index_.find(KeyOf(name, length));
    if (found == index_.end()) return -1;
    return static_cast<std::int64_t>(*found);
}

std::string NameKey(const std::uint8_t* name, std::uint16_t length) {
    const std::uint8_t* end = std::find(name, name + length, std::uint8_t{0});
    std::string key(reinterpret_cast<const char*>(name), static_cast<std::size_t>(end - name));
    key.resize(length, '\0');
    return key;
}

std::string DisplayName(std::string_view name) {
    std::string shown;
    AppendDisplayName(name, shown);
    return shown;
}

namespace {

// Writes text, which holds no NUL, to into (elsewhere) with every '/'
// turned into '\\'.
void WriteTurned(const char* text, std::size_t length, char* into) {
    for (std::size_t i = 0; i < length; ++i) into[i] = text[i] == '/' ? '\\' : text[i];
}

void AppendTurned(const char* text, std::size_t length, std::string& shown) {
    const std::size_t start = shown.size();
    shown.resize(start + length);
    WriteTurned(text, length, shown.data() + start);
}

}  // namespace

void AppendDisplayName(std::string_view name, std::string& shown) {
    // The name up to its NUL, then every '/' turned round.
    if (name.empty()) return;  // its data may be null, which memchr must not see
    const void* nul = std::memchr(name.data(), '\0', name.size());
    const std::size_t length =
        nul == nullptr ? name.size() : static_cast<std::size_t>(static_cast<const char*>(nul) - name.data());
    AppendTurned(name.data(), length, shown);
}

void EntryTable::AppendDisplayNameOf(const EntryInfo& row, std::string& shown) {
    // A row keeps where its name's first NUL is.
    if (row.textLength_ != 0) AppendTurned(row.name_, row.textLength_, shown);
}

void EntryTable::WriteDisplayNameOf(const EntryInfo& row, char* into) {
    if (row.textLength_ != 0) WriteTurned(row.name_, row.textLength_, into);
}

std::size_t TSpanning::FindEntry(const EntryTable& table, const std::uint8_t* name,
                                 std::uint16_t length) {
    const std::int64_t row = table.Find(name, length);
    if (row < 0) Raise(msg::kLocalHeaderNotFound);
    return static_cast<std::size_t>(row);
}

}  // namespace qzs
