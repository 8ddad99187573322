/*
 * Counts each finding, then tells the host of it at once. Problems and notes share one path, which
 * settles the volumes, words the text and passes both on. CheckFoundArchive raises its final
 * failure from the count of problems, so notes alone never cause it.
 */
#include "verify/Findings.h"

#include <tuple>

#include "boundary/Format.h"
#include "boundary/TSpanning.h"
#include "zip/EntryTable.h"

namespace qzs::verify {

std::string Decimal(std::uint64_t value) { return std::to_string(value); }

void Findings::Problem(MessageId id, std::int32_t first, std::int32_t last, std::optional<std::string_view> entry,
                       const std::vector<std::int32_t>& numbers, const std::vector<std::string>& texts,
                       std::optional<std::uint64_t> at) {
    ++problems_;
    Tell(id, true, first, last, entry, numbers, texts, at);
}

void Findings::Note(MessageId id, std::int32_t first, std::int32_t last, std::optional<std::string_view> entry,
                    const std::vector<std::int32_t>& numbers, std::optional<std::uint64_t> at) {
    ++notes_;
    Tell(id, false, first, last, entry, numbers, {}, at);
}

void Findings::Tell(MessageId id, bool problem, std::int32_t first, std::int32_t last, std::optional<std::string_view> entry,
                    const std::vector<std::int32_t>& numbers, const std::vector<std::string>& texts,
                    std::optional<std::uint64_t> at) {
    // Without sources or an offset the caller's volumes stand. If Of gives {1, 2}, the text says
    // "Volumes 2 to 3" and the host gets volume 2.
    if (sources_ != nullptr && at) std::tie(first, last) = sources_->Of(*at);
    // Volumes are counted from 1 in every text.
    const std::string where =
        first == last ? FormatNumber(s_.MessageText(msg::kOnVolume, "Volume %d"), first + 1)
                      : FormatNumbers(s_.MessageText(msg::kOnVolumes, "Volumes %d to %d"), first + 1, last + 1);
    // The order must match the message's text placeholders; without an entry, texts follow the
    // volumes directly.
    std::vector<std::string> fill{where};
    const std::string shown = entry ? DisplayName(*entry) : std::string();
    if (entry) fill.push_back(shown);
    fill.insert(fill.end(), texts.begin(), texts.end());
    const std::string text = FormatMessage(s_.MessageText(id, NotFoundText(id)), numbers, fill);
    // Null means no entry, which differs from an empty name.
    s_.TellVerification(id, problem, first + 1, entry ? shown.c_str() : nullptr, text);
}

}  // namespace qzs::verify
