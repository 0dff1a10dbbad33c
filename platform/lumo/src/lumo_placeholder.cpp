// Filled in as the layer grows.
namespace lumo_detail { int placeholder = 0; }
