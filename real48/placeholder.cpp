// placeholder until the real48 library lands
