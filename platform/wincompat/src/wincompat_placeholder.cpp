// Filled in as the layer grows.
namespace wincompat_detail { int placeholder = 0; }
