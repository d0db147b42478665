// Inside the settings files code: a settings file read into a document and
// written back whole, with the care profile.h promises (files that are not
// settings files left alone, each problem logged once).
#pragma once

#include <string>

#include "platform/desktop/profile_document.h"

namespace profile {

// The file's document; an empty one when it is missing, and a refused one
// when it is there but cannot be taken as a settings file.
Document Load(const std::string& path);
// Replaces the file by bytes, atomically where its folder allows.
// `failedFolder` gets the folder when the write was tried and failed (the
// folder takes no file, the disk is full), not when it was refused.
bool WriteBytes(const std::string& path, const std::string& bytes, std::string* failedFolder = nullptr);
bool WriteDocument(const std::string& path, const Document& doc);

}  // namespace profile
