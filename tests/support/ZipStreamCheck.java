// Reads a ZIP archive front to back with java.util.zip.ZipInputStream, a streaming reader
// that sees only the local headers (and data descriptors), never the central directory.
// For each entry it prints one line: name, size, compressed size and the SHA-256 of the
// bytes read, tab-separated; ZipInputStream itself checks each entry's CRC-32 and sizes
// against the local header. Names without the UTF-8 flag are read as CP866.
//
// Usage: java ZipStreamCheck.java ARCHIVE  (exit status 0 and a last line "OK" when all is well)
import java.io.BufferedInputStream;
import java.io.FileInputStream;
import java.nio.charset.Charset;
import java.security.MessageDigest;
import java.util.HexFormat;
import java.util.zip.ZipEntry;
import java.util.zip.ZipInputStream;

public class ZipStreamCheck {
    public static void main(String[] args) throws Exception {
        byte[] buffer = new byte[1 << 20];
        try (ZipInputStream zip = new ZipInputStream(
                 new BufferedInputStream(new FileInputStream(args[0]), 1 << 20), Charset.forName("IBM866"))) {
            for (ZipEntry entry; (entry = zip.getNextEntry()) != null;) {
                MessageDigest sha256 = MessageDigest.getInstance("SHA-256");
                long read = 0;
                for (int count; (count = zip.read(buffer)) > 0;) {
                    sha256.update(buffer, 0, count);
                    read += count;
                }
                // Known only now when the sizes come after the data.
                if (entry.getSize() != read)
                    throw new IllegalStateException(entry.getName() + ": " + read + " bytes, size " + entry.getSize());
                System.out.println(entry.getName() + "\t" + read + "\t" + entry.getCompressedSize() + "\t" +
                                   HexFormat.of().formatHex(sha256.digest()));
            }
        }
        System.out.println("OK");
    }
}
