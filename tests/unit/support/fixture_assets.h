// The asset tables the build compiles from tests/fixtures/pages* for the tests
// (cmake/assets.cmake): the complete set, one without "/index.html", and one
// with odd files (invalid UTF-8, signatures that disagree with the name).
#pragma once

#include "assets/asset_table.h"

namespace bm::assets {
const AssetTable& fixture_pages();
const AssetTable& fixture_pages_noindex();
const AssetTable& fixture_pages_odd();
}  // namespace bm::assets
