// The dialog texts and the choice of language.
#include "gui/dialog_texts.h"

#include <cstdlib>
#include <string_view>

namespace kx::gui {

// The first variable that is set and non-empty decides alone: with LC_ALL=C and LANG=pl_PL the
// answer is false, because the later variables are never looked at.
bool polishLanguage(const char* lcAll, const char* lcMessages, const char* lang) {
  for (const char* value : {lcAll, lcMessages, lang})
    if (value && *value) return std::string_view(value).starts_with("pl");
  return false;
}

const DialogTexts& dialogTextsFor(bool polish) {
  static const DialogTexts english = {"OK", "Cancel", "&Yes", "&No", "&Abort", "&Retry", "&Ignore", "Message"};
  static const DialogTexts polishTexts = {"OK",        "Anuluj",      "&Tak",     "&Nie",
                                          "&Przerwij", "P&owtórz", "&Ignoruj", "Komunikat"};
  return polish ? polishTexts : english;
}

const DialogTexts& dialogTexts() {
  // The function-local static reads the environment once, at the first call; later changes to
  // LC_ALL, LC_MESSAGES or LANG do not change the texts returned.
  static const DialogTexts& texts =
      dialogTextsFor(polishLanguage(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")));
  return texts;
}

}  // namespace kx::gui
