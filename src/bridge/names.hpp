#pragma once
// Page-visible identifiers shared by the injected scripts and the host. The scripts under
// bridge/page/scripts/ spell the same names; change them together.

namespace zunelo::bridge::names {

// Global page bridge object (window.__ZUNELO_BRIDGE__).
inline constexpr const char* kBridge = "__ZUNELO_BRIDGE__";
// Read-only `true` on window in every hosted document.
inline constexpr const char* kHostedFlag = "__ZUNELO_HOSTED__";
// Page API object (window.__ZUNELO__), set by the core page API script.
inline constexpr const char* kPageApi = "__ZUNELO__";
// Prefix word of the bridge headers: Zunelo-Invoke-Key, Zunelo-Callback, ...
inline constexpr const char* kHeaderPrefix = "Zunelo";
inline constexpr const char* kInvokeKeyHeader = "Zunelo-Invoke-Key";
inline constexpr const char* kCallbackHeader = "Zunelo-Callback";
inline constexpr const char* kErrorHeader = "Zunelo-Error";
inline constexpr const char* kResponseHeader = "Zunelo-Response";
inline constexpr const char* kChannelIdHeader = "Zunelo-Channel-Id";
// Field of the fallback message, and constant name inside the transport script.
inline constexpr const char* kInvokeKeyField = "__ZUNELO_INVOKE_KEY__";
// Group of the channel-fetch command: "plugin:zunelo-channel|fetch".
inline constexpr const char* kChannelGroup = "zunelo-channel";
inline constexpr const char* kChannelFetchCommand = "plugin:zunelo-channel|fetch";
// A page's answer to a close the host asked it about: "let it close" (Window.onCloseRequested
// without preventDefault).
inline constexpr const char* kCloseGroup = "zunelo-close";
inline constexpr const char* kCloseAllowCommand = "plugin:zunelo-close|allow";
// Method an object may carry to say what is sent in its place.
inline constexpr const char* kSerializeMethod = "__zuneloToBridge__";
// Event plumbing on window.
inline constexpr const char* kEventInternals = "__ZUNELO_EVENT_INTERNALS__";
inline constexpr const char* kListenerRegistry = "__ZUNELO_EVENT_LISTENERS__";
inline constexpr const char* kDeliveryFunction = "__ZUNELO_EVENT_DELIVER__";
// Prefix of the window events the host raises ("zunelo://resize", ...).
inline constexpr const char* kWindowEventPrefix = "zunelo://";
// HTML attribute that marks areas that drag the window.
inline constexpr const char* kDragRegionAttribute = "data-zunelo-drag-region";
// Scheme names: the call endpoint and the app protocol (app origin zunelo://localhost here).
inline constexpr const char* kIpcScheme = "ipc";
inline constexpr const char* kAppProtocol = "zunelo";
// Name of the framework-version command of the app group.
inline constexpr const char* kShellVersionCommand = "shell_version";
// The pattern value the core script carries.
inline constexpr const char* kPattern = "brownfield";

}  // namespace zunelo::bridge::names
