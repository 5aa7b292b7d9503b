/*
 * Holds the two reference documents as raw JSON text, to be parsed by whoever compares settings
 * with them. The structure check uses the keys, their nesting and the kinds of the values, so a
 * value here mainly stands for its kind.
 */
#include "checks/settings/templates.h"

namespace diagnostic {

// An empty object or array, such as `hotkeys` or `computers`, asks only for that kind; nothing is
// required of its content.
const char* const DB_TEMPLATE = R"({
  "version": {
    "syncVersion": 0,
    "schemaVersion": 15
  },
  "data": {
    "mainID": {
      "id": ""
    },
    "autoDiscover": {
      "discovery": true
    },
    "computers": [],
    "keyboard": {
      "altgr": true,
      "lock_to_screen": true
    },
    "hotkeys": {},
    "security": {
      "encryption": true,
      "key_length": 4096,
      "fingerprint": ""
    },
    "mouse": {
      "relative": true
    },
    "performance": {
      "allow_copy": true,
      "limit": 4000,
      "sync": false
    },
    "local-network": {
      "keep_alive": true,
      "interval": 5000
    },
    "system": {
      "auto_restart": true,
      "admin_daemon": false,
      "no_daemon": false
    },
    "developers": {
      "switchDelay": 0,
      "shouldSwitchDoubleTap": false,
      "switchDoubleTap": 0,
      "dragAndDrop": false,
      "corePort": 24800,
      "showMeta": false
    },
    "override": {
      "shouldOverride": false,
      "configFile": "",
      "serverName": "."
    }
  }
}
)";

// `path` and `elevate_privileges` each occur under two parents and so make two records each.
// `version` is a number here, but an object in the other template.
const char* const LOCAL_TEMPLATE = R"({
  "version": 6,
  "ips": {},
  "myId": "",
  "send-report": true,
  "diagnostic": {
    "level": "INFO",
    "dir": ""
  },
  "local_security": {
    "path": ""
  },
  "local_system": {
    "path": "",
    "run_on_login_screen": false
  },
  "local_computers": {},
  "local_developers": {
    "keepForeground": true,
    "elevate_privileges": 1
  },
  "local_override": {
    "computerName": "",
    "serverIP": "",
    "elevate_privileges": 1,
    "args": []
  },
  "network": {
    "interface": "Auto"
  }
}
)";

}  // namespace diagnostic
