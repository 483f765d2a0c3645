/*
 * Checks two lookups: failure texts by numeric id, and the user's language code taken from the
 * locale environment variables. The text test needs no setup and compares the table with literals.
 * The language test changes the process environment, so its fixture clears the variables first and
 * puts them back afterwards.
 */
#include "compat/sys/strings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "compat/sys/locale.h"

namespace {

// Ids 111 to 165 make 55 texts, five in a row per language: 136 to 140 are the Russian block, for
// example. The ids on either side must give null.
TEST(StringTable, HoldsTheFailureTextsOfElevenLanguages) {
    EXPECT_EQ(compat::LoadStringText(110), nullptr);
    EXPECT_EQ(compat::LoadStringText(166), nullptr);
    for (uint32_t id = 111; id <= 165; ++id) {
        // Must be an ASSERT: building a std::string from a null pointer on the next line would be
        // undefined.
        ASSERT_NE(compat::LoadStringText(id), nullptr) << id;
        EXPECT_NE(std::string(compat::LoadStringText(id)), "") << id;
    }
    struct Case {
        uint32_t id;
        const char* text;
    };
    const Case cases[] = {
        {111, "Game initialization failed."},
        {112, "Game initialization failed.\nYour graphics card does not support Shader Model 3."},
        {115, "Game initialization failed.\nA problem occurred with your graphics card."},
        {117,
         "Echec de l'initialisation du jeu.\nVotre carte graphique n'est pas compatible avec Shader Model "
         "3."},
        {122, "Spiel-Initialisierung fehlgeschlagen.\nIhre Grafikkarte unterstützt Shader Model 3 nicht."},
        {136, "Ошибка инициализации игры"},
        // The Russian slot: a full stop ends the first line and a backslash stands for the line break.
        {138, "Ошибка инициализации игры.\\Ваша графическая карта не поддерживает сжатие DXT."},
        {141, "Uruchomienie gry nie powiodło się"},
        {144,
         "Uruchomienie gry nie powiodło się.\nTwoja karta graficzna nie posiada wystarczającej ilości "
         "pamięci."},
        {150, "Game initialization failed.\nYour graphics card is not powerful enough."},
        {151, "게임 초기화에 실패했습니다."},
        {156, "遊戲啟始失敗。"},
        {158, "遊戲啟始失敗。\n你的顯示卡不支持DXT压缩。"},
        {161, "Inicializace hry selhala"},
        {165, "Inicializace hry selhala.\nDošlo k problému s grafickou kartou."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(compat::LoadStringText(c.id)), c.text) << c.id;
}

class UserLanguage : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            // The value is copied before unsetenv, which may invalidate the pointer from getenv.
            // nullopt keeps a variable that was unset apart from one set to empty.
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    // Runs even when an assertion ended the test early. saved_[i] belongs to kNames[i], since
    // SetUp pushes one entry per name in that order.
    void TearDown() override {
        for (size_t i = 0; i < std::size(kNames); ++i) {
            if (saved_[i])
                setenv(kNames[i], saved_[i]->c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
    }
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::optional<std::string>> saved_;
};

TEST_F(UserLanguage, CodeOfTheFirstLocaleVariableSet) {
    EXPECT_EQ(compat::UserLanguageCode(), "");
    struct Case {
        const char* lang;
        const char* expected;
    };
    // Only LANG is set here, so it alone decides. The code ends before the underscore, dot or at
    // sign and is lowercased: RU_ru gives ru.
    for (const Case& c : std::initializer_list<Case>{{"fr_FR.UTF-8", "fr"},
                                                     {"de", "de"},
                                                     {"pt_BR@euro", "pt"},
                                                     {"RU_ru", "ru"},
                                                     {"C", ""},
                                                     {"C.UTF-8", ""},
                                                     {"POSIX", ""},
                                                     {"", ""}}) {
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(compat::UserLanguageCode(), c.expected) << c.lang;
    }
    // LANG stays set from here on, so each later result shows which variable wins.
    setenv("LANG", "fr_FR.UTF-8", 1);
    setenv("LC_MESSAGES", "it_IT", 1);
    EXPECT_EQ(compat::UserLanguageCode(), "it");
    setenv("LC_ALL", "cs_CZ.UTF-8", 1);
    EXPECT_EQ(compat::UserLanguageCode(), "cs");
    // The answer falls back to it from LC_MESSAGES, not to fr from LANG.
    setenv("LC_ALL", "", 1);  // empty counts as not set
    EXPECT_EQ(compat::UserLanguageCode(), "it");
}

}  // namespace
