// Filled in as the layer grows.
namespace gux_detail { int placeholder = 0; }
