// The eight texts of the standard dialogs (button captions and the title of
// ShowMessage), in English or, for a Polish-speaking user, in Polish.
#pragma once

#include <array>
#include <string>

namespace kx::gui {

// Indices into DialogTexts.
enum DialogText : int { kTextOK, kTextCancel, kTextYes, kTextNo, kTextAbort, kTextRetry, kTextIgnore, kTextMessage };

using DialogTexts = std::array<std::string, 8>;

// Whether the user's language, as the locale environment names it, is
// Polish: the first non-empty of LC_ALL, LC_MESSAGES and LANG starts with
// "pl".  Null pointers count as unset.
bool polishLanguage(const char* lcAll, const char* lcMessages, const char* lang);

// The English texts, or the Polish ones.
const DialogTexts& dialogTextsFor(bool polish);

// The texts for this process's user, decided from the environment at the
// first call.
const DialogTexts& dialogTexts();

}  // namespace kx::gui
