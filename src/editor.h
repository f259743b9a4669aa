// All of the editor's state, one struct per module. Start-up makes one;
// every test makes its own. Including this header gives every module.
#pragma once

#include "buffer/editing.h"
#include "buffer/lines.h"
#include "buffer/marks.h"
#include "command/colon.h"
#include "command/files.h"
#include "command/help.h"
#include "command/parameters.h"
#include "command/set.h"
#include "command/tags.h"
#include "normal/commands.h"
#include "normal/interpreter.h"
#include "normal/operators.h"
#include "normal/undo.h"
#include "platform/platform.h"
#include "screen/cursor.h"
#include "screen/messages.h"
#include "screen/screen_image.h"
#include "screen/terminal.h"
#include "search/motions.h"
#include "search/search.h"
#include "startup/edit_loop.h"
#include "startup/input_queue.h"
#include "startup/rescue.h"
#include "startup/rescue_keeping.h"
#include "startup/startup.h"

struct Editor {
  Editor(Platform& platform, const TerminalProfile& profile);
  ~Editor();
  // The rescue is built on this object's address and the platform holds a pointer to that rescue,
  // so an editor must stay where it was made.
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  // Not owned: it must outlive the editor, whose destructor still calls it.
  Platform& platform;
  Parameters params;
  Terminal term;
  ScreenImage screen;
  CursorTracking cursorTracking;
  TextBuffer buffer;
  Marks marks;
  InputQueue input;
  EditLoop loop;
  Interpreter interpreter;
  YankState yank;
  UndoState undo;
  Motions motions;
  Search search;
  Files files;
  Colon colon;
  Help help;
  RescueKeeping keeping;
  // Bound to this very editor. Being the last member, it is built after those above and destroyed
  // before them, so a member added below it would not yet exist when it is built.
  BufferRescue rescue{*this};
};
