// A new folder of the system's temporary folder, made for one test.
#pragma once

#include <string>

// Its full path; "." when none could be made.
std::string makeTemporaryFolder(const std::string& prefix);
