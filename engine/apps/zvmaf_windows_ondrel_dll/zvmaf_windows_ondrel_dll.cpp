// The engine library's exported C interface lives here. Loading the library runs the
// engine's start-up (the load-time construction of zvmaf/common) in whatever host loads it.
