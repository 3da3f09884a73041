// The file and folder dialogs, as the exports use them.
//
// The dialogs are Qt's own (not the desktop's), so they look the same
// everywhere and tests can drive them; each is shown through execModal.
// Without a display they ask for a path on the terminal, and without a
// terminal they act as if cancelled.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kx::gui {

// Flag bits of getFileName.
inline constexpr int32_t kOverwritePrompt = 0x2;
inline constexpr int32_t kMultiSelect = 0x200;
inline constexpr int32_t kFileMustExist = 0x1000;
inline constexpr int32_t kOldStyle = 0x80000;
inline constexpr int32_t kSaveDialog = 0x10000000;

// Option bits of selectDirectoryEx.
inline constexpr int32_t kAllowCreate = 1;
inline constexpr int32_t kPerformCreate = 2;
inline constexpr int32_t kPrompt = 4;

// The question asked before a missing directory is accepted (kPrompt).
inline constexpr const char* kCreateQuestion = "The specified directory does not exist. Create it?";

// The name filters of a filter text of "description|pattern" pairs, as Qt
// takes them: "description (pattern pattern)".  The patterns of a pair are
// separated by ";", and "*.*" means every file.
std::vector<std::string> nameFilters(std::string_view filter);

// The Open dialog, or the Save dialog with kSaveDialog.  name holds the
// initial file name before and the chosen one after (with kMultiSelect and
// more than one file: the directory, then each name, on lines ended by
// CR LF); cancelled, name keeps its initial text.  True when confirmed.
bool getFileName(std::string_view title, std::string_view initialDir, std::string_view filter,
                 std::string_view defaultExt, int32_t flags, std::string& name);

// A browser of existing folders, started at dir (which is cleared first when
// it is no directory) and kept inside root when root is not empty.
bool selectDirectory(std::string_view caption, std::string_view root, std::string& dir);

// The directory dialog "Select Directory" with the option bits above.
bool selectDirectoryEx(std::string& dir, int32_t options);

}  // namespace kx::gui

namespace kx::gui {

// Registers SelectDirectory and SelectDirectoryEx (gui/folder_dialogs.cpp);
// part of the file dialogs' group.
void registerFolderDialogExports();

}  // namespace kx::gui
