"""The library file lifted instruction by instruction: its image, each target's decoder and
semantics, the floating-point operations they share, and the run that follows every path."""
