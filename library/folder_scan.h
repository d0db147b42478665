// Media discovery in folders: the recursive scan and the folder of one chosen file.
#pragma once

#include <string>
#include <vector>

// Appends the audio files below `folder` (callers pass depth 0; at most 32
// levels below it are searched). Each folder's names are sorted without
// regard to ASCII case and its subfolders are scanned where they sort, so
// their files come at that place. Symlinked files are taken, symlinked
// folders are not followed (no loops), hidden names (leading ".") are
// skipped, and so is anything that is not a regular file (a FIFO named a.mp3
// would block the player). A name that is not UTF-8 keeps its bytes (PathToWide).
void ScanFolder(const std::wstring& folder, std::vector<std::wstring>& list, int depth);

// Replaces `list` by the audio files of the chosen file's folder (no
// subfolders, sorted as ScanFolder sorts) and returns the index of the chosen
// file in it: the exact name first, a name differing only in ASCII case as a
// fallback. A chosen file that is not among them (a video, a module, a hidden
// file) is put in at its sorted place, so the file the user chose is the one
// that plays. A path without "/", or a folder that cannot be read, gives
// [path] and 0.
int LoadFolderOfFile(const std::wstring& path, std::vector<std::wstring>& list);

// folder + "/" + name, without doubling a "/" that ends the folder.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);

// The sort order of names inside one folder: ASCII case folded, then bytes.
bool FolderNameLess(const std::string& a, const std::string& b);
