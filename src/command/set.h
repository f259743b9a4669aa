// The set command and the parameter listing.
#pragma once

struct Editor;

void doSet(Editor& ed, const char* text, bool interactive);
void listParameters(Editor& ed, bool all);
