// placeholder until the runtime library lands
