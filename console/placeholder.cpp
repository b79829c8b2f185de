// placeholder until the console library lands
