// Filled in by the translator interface.
namespace pontrel_detail { int placeholder = 0; }
