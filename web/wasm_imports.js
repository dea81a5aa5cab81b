// SPDX-License-Identifier: MIT
// Tells emscripten's linker that the page provides this import (worker.js does); the body here
// is never used, since the module is standalone and the page instantiates it itself.
mergeInto(LibraryManager.library, {quorbel_web_output: function(bytes, size) {}});
