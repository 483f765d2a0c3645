/*
 * Serves fixed localized texts by number from a table that is assembled on first use. Each
 * language slot keeps its sentences once, and the builder joins them into complete messages in a
 * flat array, ordered by slot and then by message. A lookup is then a range check and an index: id
 * = 111 + slot * 5 + message.
 */
#include "compat/sys/strings.h"

#include <array>
#include <string>

namespace compat {

namespace {

// The start-up failure texts: five messages for each of eleven language slots, ids 111 to 165.
// Message 0 is one line; messages 1 to 4 repeat it (with a full stop) as their first line.
constexpr uint32_t kFirstFailureId = 111;
// Position in the table decides the ids, so a row inserted in the middle would shift every later
// language by five. A row left out would hold null pointers, from which no string can be built.
constexpr int kFailureSlots = 11;
constexpr int kFailureMessages = 5;

// The two forms of the opening sentence differ only in the Russian, Polish and Czech slots, where
// message 0 has no full stop.
struct FailureSlot {
    const char* message0;
    const char* firstLine;  // message 0 as the first line of the two-line messages
    const char* separator;  // between the two lines
    // Entry m - 1 belongs to message m, so the length must stay kFailureMessages - 1.
    const char* secondLines[4];
};

// clang-format off
constexpr FailureSlot kFailureSlotTexts[kFailureSlots] = {
    {"Game initialization failed.", "Game initialization failed.", "\n",
     {"Your graphics card does not support Shader Model 3.",
      "Your graphics card does not support DXT Compression.",
      "Your graphics card does not have enough Video Memory.",
      "A problem occurred with your graphics card."}},
    {"Echec de l'initialisation du jeu.", "Echec de l'initialisation du jeu.", "\n",
     {"Votre carte graphique n'est pas compatible avec Shader Model 3.",
      "Votre carte graphique n'est pas compatible avec la compression DXT.",
      "Votre carte graphique ne dispose pas de suffisamment de mémoire.",
      "Une erreur de carte graphique est survenue."}},
    {"Spiel-Initialisierung fehlgeschlagen.", "Spiel-Initialisierung fehlgeschlagen.", "\n",
     {"Ihre Grafikkarte unterstützt Shader Model 3 nicht.",
      "Ihre Grafikkarte unterstützt DXT-Kompression nicht.",
      "Ihre Grafikkarte verfügt nicht über genügend Videospeicher.",
      "Es ist ein Problem mit Ihrer Grafikkarte aufgetreten."}},
    {"Error de inicialización del juego.", "Error de inicialización del juego.", "\n",
     {"La tarjeta gráfica no es compatible con Shader Model 3.",
      "La tarjeta gráfica no es compatible con compresión DXT.",
      "La tarjeta gráfica no dispone de memoria de vídeo suficiente.",
      "Ha habido un problema con la tarjeta gráfica."}},
    {"Inizializzazione del gioco fallita.", "Inizializzazione del gioco fallita.", "\n",
     {"La tua scheda video non supporta la funzione Shader Model 3.",
      "La tua scheda video non supporta la funzione DXT Compression.",
      "La tua scheda video non dispone di memoria video sufficiente.",
      "Si è verificato un problema con la tua scheda video."}},
    // The Russian texts have always been stored with a backslash where the line break belongs.
    {"Ошибка инициализации игры", "Ошибка инициализации игры.", "\\",
     {"Ваша графическая карта не поддерживает шейдеры модели 3.",
      "Ваша графическая карта не поддерживает сжатие DXT.",
      "У вас не хватает видеопамяти.",
      "Неизвестная ошибка графической карты."}},
    {"Uruchomienie gry nie powiodło się", "Uruchomienie gry nie powiodło się.", "\n",
     {"Twoja karta graficzna nie obsługuje Shader Model 3.",
      "Twoja karta graficzna nie obsługuje kompresji DXT.",
      "Twoja karta graficzna nie posiada wystarczającej ilości pamięci.",
      "Wystąpił problem z twoją kartą graficzną."}},
    {"Game initialization failed.", "Game initialization failed.", "\n",
     {"Your graphics card does not support Shader Model 3.",
      "Your graphics card does not support DXT Compression.",
      "Your graphics card does not have enough Video Memory.",
      "Your graphics card is not powerful enough."}},
    {"게임 초기화에 실패했습니다.", "게임 초기화에 실패했습니다.", "\n",
     {"그래픽 카드가 쉐이더 모델 3.0을 지원하지 않습니다.",
      "그래픽 카드가 DXT 압축을 지원하지 않습니다.",
      "그래픽 카드 메모리가 충분하지 않습니다.",
      "그래픽 카드에 문제가 발생했습니다."}},
    {"遊戲啟始失敗。", "遊戲啟始失敗。", "\n",
     {"你的顯示卡不支持Shader Model 3。",
      "你的顯示卡不支持DXT压缩。",
      "你的顯示卡沒有足夠的視頻記憶量。",
      "你的顯示卡出現問題。"}},
    {"Inicializace hry selhala", "Inicializace hry selhala.", "\n",
     {"Tvá grafická karta nepodporuje Shader Model 3.",
      "Tvá grafická karta nepodporuje DXT kompresi.",
      "Tvá grafická karta nemá dostatek grafické paměti.",
      "Došlo k problému s grafickou kartou."}},
};
// clang-format on

using FailureTexts = std::array<std::string, kFailureSlots * kFailureMessages>;

// Fills all 55 entries. Slot 5, message 2 lands at index 27 (id 138): the Russian first line, a
// backslash, then the DXT sentence.
FailureTexts BuildFailureTexts() {
    FailureTexts texts;
    for (int slot = 0; slot < kFailureSlots; ++slot) {
        const FailureSlot& s = kFailureSlotTexts[slot];
        texts[slot * kFailureMessages] = s.message0;
        // Starts at 1 because message 0 stands alone and was stored above.
        for (int m = 1; m < kFailureMessages; ++m)
            texts[slot * kFailureMessages + m] =
                std::string(s.firstLine) + s.separator + s.secondLines[m - 1];
    }
    return texts;
}

}  // namespace

const char* LoadStringText(uint32_t id) {
    // Built by the first call, under the language's guard for static locals, and never changed
    // afterwards. Callers therefore get the same pointer for an id each time, must not free it,
    // and can keep it until static objects are destroyed at exit.
    static const FailureTexts texts = BuildFailureTexts();
    // The last valid id is 165 (111 + 55 - 1). The lower bound has to be tested before the
    // subtraction below, since an unsigned id under 111 would wrap to a huge index.
    if (id < kFirstFailureId || id >= kFirstFailureId + texts.size()) return nullptr;
    return texts[id - kFirstFailureId].c_str();
}

}  // namespace compat
