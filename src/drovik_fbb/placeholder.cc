// Filled in by the FBB server program.
