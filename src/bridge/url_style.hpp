#pragma once

namespace zunelo::bridge {

// How pages reach a custom scheme NAME: as "http(s)://NAME.localhost/..." (engines that serve
// custom schemes only under HTTP names) or as "NAME://localhost/..." (engines that register
// the scheme itself).
enum class UrlStyle { HttpHost, CustomScheme };

}  // namespace zunelo::bridge
