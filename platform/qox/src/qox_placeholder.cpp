// Filled in as the layer grows.
namespace qox_detail { int placeholder = 0; }
