/*
 * Folds D-Bus lists into bit masks.
 */
#include "AtspiWireValues.h"

#include "AtspiInterfaces.h"

namespace tactory {

uint64_t atspiStateWords(DBusReplyReader words) {
    uint64_t states = 0;
    // Words 5 and 1 give 0x100000005; a missing second word leaves the high half zero.
    for (int index = 0; index < 2 && !words.atEnd(); ++index) states |= uint64_t(words.uint32()) << (32 * index);
    return states;
}

uint32_t atspiInterfaceBits(DBusReplyReader names) {
    uint32_t bits = 0;
    while (!names.atEnd()) bits |= atspiInterfaceBit(names.string());
    return bits;
}

}  // namespace tactory
