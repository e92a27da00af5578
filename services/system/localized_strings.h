// services/system/localized_strings.h
//
// System._GetLocalizedString: translations from a message catalogue in the
// GNU gettext binary format, found in the "Resources" folder beside the
// executable as language_COUNTRY.mo or language.mo for the user's locale,
// loaded once. Keys compare without regard to case. Catalogues are outside
// input: every count, length and offset is checked against the file, and a
// table that does not fit rejects the whole file.
#pragma once

#include "runtime/strings/string_record.h"
#include "runtime/talvex_abi.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// Key text to translation, both UTF-8.
class LocalizedCatalogue {
public:
    void Add(TALVstring key, TALVstring translation);
    // Nil when the key has no entry.
    TALVstring Find(TALVstring const& key) const;
    size_t Count() const { return m_count; }

private:
    std::unordered_map<uint32_t, std::vector<std::pair<TALVstring, TALVstring>>> m_buckets;
    size_t m_count { 0 };
};

// The catalogue's hash: h * 31 + the byte, a to z raised, over the UTF-8 bytes.
uint32_t LocalizedKeyHash(std::string_view utf8);
// Adds every pair of a catalogue file's bytes; false (nothing added) for a
// file whose header or tables do not fit. Each key and translation also goes
// to the debug output.
bool ParseMessageCatalogue(std::string_view bytes, LocalizedCatalogue& catalogue);
// The host path of the catalogue for the locale in that folder, or empty.
std::string FindMessageCatalogue(std::string const& resourcesFolder, std::string const& language,
                                 std::string const& country);

extern "C" {
StringRecord* SystemGetLocalizedString(RuntimeObject* module, StringRecord* name, StringRecord* defaultValue);
}

// Test seam: the next call builds the catalogue again, from this folder in
// place of the one beside the executable (empty: that one again).
void SystemLocalizedStringsResetForTesting(std::string const& resourcesFolder);
