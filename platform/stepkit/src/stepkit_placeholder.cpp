// Filled in as the layer grows.
namespace stepkit_detail { int placeholder = 0; }
