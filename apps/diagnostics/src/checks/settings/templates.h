#pragma once

namespace diagnostic {

/// The structure that the product's "db.json" must have.
extern const char* const DB_TEMPLATE;

/// The structure that the product's "local.json" must have.
extern const char* const LOCAL_TEMPLATE;

}  // namespace diagnostic
