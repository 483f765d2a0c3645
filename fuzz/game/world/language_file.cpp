// Fuzzes the language file reader: any bytes read as a language file, then lookups of ids it holds and
// ids it does not, in every language, through the manager's list and the FLASH column.
#include <cstddef>
#include <cstdint>

#include "game/world/language/language_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LanguageFile file;
    file.ReadImage(data, size);
    g_LanguageFileManager.Link(file);
    volatile size_t sink = 0;
    for (int32_t language = 0; language < int32_t(kLanguageCodeCount); ++language) {
        g_LanguageFileManager.SetLanguage(language);
        for (uint64_t id :
             {uint64_t(0), uint64_t(1), uint64_t(2), ~uint64_t(0), uint64_t(0x8000000000000000)})
            sink = sink + g_LanguageFileManager.GetText(id)[0];
        if (const char* text = file.GetFlashText(language, "/hud:title")) sink = sink + text[0];
    }
    sink = sink + file.GetPresenceMask() + file.StringCount();
    g_LanguageFileManager.Unlink(file);
    file.Clear();
    return 0;
}
