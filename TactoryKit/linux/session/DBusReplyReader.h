#pragma once

// Reads the values of a libdbus message in order: a cursor over one level of its body, which
// answers zero or empty for a value of another type than asked, so that a reply of the wrong
// shape reads as absent facts instead of failing.

#include <dbus/dbus.h>

#include <cstdint>

namespace tactory {

class DBusReplyReader {
public:
    explicit DBusReplyReader(DBusMessage* message) { valid_ = message && dbus_message_iter_init(message, &iter_); }

    int type() { return valid_ ? dbus_message_iter_get_arg_type(&iter_) : DBUS_TYPE_INVALID; }
    bool atEnd() { return type() == DBUS_TYPE_INVALID; }
    void next() { valid_ = valid_ && dbus_message_iter_next(&iter_); }

    // The members of the array, structure, dictionary entry or variant here.
    DBusReplyReader inside() {
        DBusReplyReader inner;
        int here = type();
        if (here == DBUS_TYPE_ARRAY || here == DBUS_TYPE_STRUCT || here == DBUS_TYPE_DICT_ENTRY || here == DBUS_TYPE_VARIANT) {
            dbus_message_iter_recurse(&iter_, &inner.iter_);
            inner.valid_ = true;
        }
        return inner;
    }

    // The value here, then on to the next one.
    const char* string() {
        const char* text = "";
        int here = type();
        if (here == DBUS_TYPE_STRING || here == DBUS_TYPE_OBJECT_PATH || here == DBUS_TYPE_SIGNATURE) {
            dbus_message_iter_get_basic(&iter_, &text);
        }
        next();
        return text ? text : "";
    }
    bool boolean() { return basic<dbus_bool_t>(DBUS_TYPE_BOOLEAN) != 0; }
    uint32_t uint32() { return basic<uint32_t>(DBUS_TYPE_UINT32); }
    int32_t int32() { return basic<int32_t>(DBUS_TYPE_INT32); }
    double float64() { return basic<double>(DBUS_TYPE_DOUBLE); }

private:
    DBusReplyReader() = default;
    template <class T>
    T basic(int wanted) {
        T value{};
        if (type() == wanted) dbus_message_iter_get_basic(&iter_, &value);
        next();
        return value;
    }

    DBusMessageIter iter_{};
    bool valid_ = false;
};

}  // namespace tactory
