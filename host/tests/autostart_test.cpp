// tests are being written
