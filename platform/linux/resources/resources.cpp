// Lookups in the executable's resource module.
#include "platform/resources.h"

#include <algorithm>

namespace platform::resources {

// If an id occurs twice, the first in table order is returned; null when there is none.
const DialogTemplate* FindDialog(WORD id) {
    const auto dialogs = ExecutableModule().dialogs;
    const auto found = std::ranges::find(dialogs, id, &DialogTemplate::id);
    return found == dialogs.end() ? nullptr : &*found;
}

// Both id and kind must match, so images of different kinds may share a number.
const ImageResource* FindImage(WORD id, ImageKind kind) {
    for (const ImageResource& image : ExecutableModule().images) {
        if (image.id == id && image.kind == kind) {
            return &image;
        }
    }
    return nullptr;
}

// An exact language match wins wherever it stands; otherwise the first entry with the id serves,
// whatever its language. Null means no entry has the id.
const StringEntry* FindString(UINT id, LANGID language) {
    const StringEntry* fallback = nullptr;
    for (const StringEntry& entry : ExecutableModule().strings) {
        if (entry.id != id) {
            continue;
        }
        if (entry.language == language) {
            return &entry;
        }
        if (fallback == nullptr) {
            fallback = &entry;
        }
    }
    return fallback;
}

const VersionBlock* FindVersion() {
    return ExecutableModule().version;
}

}  // namespace platform::resources
